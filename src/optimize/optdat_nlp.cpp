#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cpub/ivector.h"
#include "cpub/rvector.h"
#include "math/symmat.h"
#include "optimize/optdat.h"
#include "optimize/optdat_int.h"

/* The quadratic and nonlinear part of a prepared problem.
 *
 * Kinds: 2 when the only quadratic matrix is the objective's (or that of a
 * weighted free constraint, whose cc_i weights it) and nothing is
 * nonlinear; 3 with quadratic constraints or more than one matrix; 4 with
 * a nonlinear objective (or nonlinear weighted free constraints); 5 with
 * nonlinear constraints.  Kind 2 is carried into the prepared numbering;
 * kinds 3-5 keep the quadratic triples in the problem's numbering and get
 * the Jacobian storage, the Hessian pattern of the Lagrangian and the
 * evaluation table of optdat_nleval.cpp. */

namespace {

constexpr const char *PROC = "opt_nlpsetup";

int sign_of_row(int bk) {
  if (bk == OPT_BK_LO || bk == OPT_BK_LI) return -1;
  if (bk == OPT_BK_UP) return 1;
  return 0;
}

/* Normal form of the triples of [*begin, *end) and the convexity test for
 * sign; false when the test fails.  *nonzero: the matrix is not all zero. */
bool normalize_and_test(optprob *p, int begin, int32_t *end, int sign, bool test, int32_t *iw,
                        int32_t *cw, double *rw, bool *nonzero) {
  const int n = p->numvar;
  int newend = *end;
  symmat_adddupoandsort(p->errhdl, n, begin, *end, &newend, p->qsubi, p->qsubj, p->qval, 3 * n,
                        iw, n, cw, n, rw);
  *end = newend;
  *nonzero = false;
  if (!test) return true;
  int allzero = 1, failpos = 0;
  if (!symmat_chkconvex(sign, 1.0e-16, 1.0e-10, begin, newend, p->qsubi, p->qsubj, p->qval,
                        nullptr, &allzero, &failpos, 0, rw))
    return false;
  *nonzero = allzero == 0;
  return true;
}

/* Appends an off-diagonal pattern entry, normalizing a full pattern
 * first; false when it is still full. */
bool append_pattern(errhdl *eh, int nstruct, int cap, int *cnt, int32_t *I, int32_t *J, int a,
                    int b, int32_t *iw, int32_t *cw) {
  if (*cnt == cap) {
    int e = *cnt;
    symmat_adddupoandsort(eh, nstruct, 0, *cnt, &e, I, J, nullptr, 3 * nstruct, iw, nstruct, cw,
                          0, nullptr);
    *cnt = e;
    if (*cnt == cap) return false;
  }
  I[*cnt] = a;
  J[*cnt] = b;
  *cnt += 1;
  return true;
}

}  // namespace

int opt_hsparsity(const optprob *p, int nrow, int nfree, const int32_t *iold, int nstruct,
                  const int32_t *jnew, int32_t *diag, int cap, int *cnt, int32_t *I, int32_t *J,
                  int32_t *iw, int32_t *cw) {
  auto walk = [&](int begin, int end) {
    for (int k = begin; k < end; ++k) {
      const int a = jnew[p->qsubi[k]], b = jnew[p->qsubj[k]];
      if (a >= nstruct || b >= nstruct) continue;
      if (a == b)
        diag[a] = 1;
      else if (!append_pattern(p->errhdl, nstruct, cap, cnt, I, J, a, b, iw, cw))
        return false;
    }
    return true;
  };
  if (!walk(p->qobeg, p->qoend)) return 1;
  if (p->qcbeg) {
    for (int t = nrow; t < nrow + nfree; ++t)
      if (!walk(p->qcbeg[iold[t]], p->qcend[iold[t]])) return 1;
    for (int t = 0; t < nrow; ++t)
      if (!walk(p->qcbeg[iold[t]], p->qcend[iold[t]])) return 1;
  }
  int e = *cnt;
  symmat_adddupoandsort(p->errhdl, nstruct, 0, *cnt, &e, I, J, nullptr, 3 * nstruct, iw, nstruct,
                        cw, 0, nullptr);
  *cnt = e;
  return 0;
}

int opt_addnlhessp(const optprob *p, const optprep *q, int32_t *diag, int cap, int *cnt,
                   int32_t *I, int32_t *J, int32_t *iw, int32_t *cw) {
  if (*cnt > 0 && (!I || !J))
    sys_fatal(q->errhdl, "optdat", "opt_addnlhessp", __LINE__, "hsubi==NULL");
  if (!p->nlstruct) return 0;
  int got = 0;
  const int r = p->nlstruct(p->nlhandle, nullptr, nullptr, p->numcon, nullptr, nullptr, nullptr, 1,
                            q->numnlcon, q->nlcon, cap - *cnt, &got, I + *cnt, J + *cnt);
  if (r) return r;
  int w = *cnt;
  for (int t = *cnt; t < *cnt + got; ++t) {
    if (I[t] < 0 || I[t] >= p->numvar || J[t] < 0 || J[t] >= p->numvar)
      sys_fatal(q->errhdl, "optdat", "opt_addnlhessp", __LINE__, "Index error");
    const int a = q->jnew[I[t]], b = q->jnew[J[t]];
    if (a >= q->nstruct || b >= q->nstruct) continue;
    if (a == b) {
      diag[a] = 1;
    } else {
      I[w] = a;
      J[w] = b;
      ++w;
    }
  }
  int e = w;
  symmat_adddupoandsort(q->errhdl, q->nstruct, 0, w, &e, I, J, nullptr, 3 * q->nstruct, iw,
                        q->nstruct, cw, 0, nullptr);
  *cnt = e;
  return 0;
}

namespace {

/* Kind decision; fills nlcon and returns 0, 1, 11 or 18.  *qmat is the
 * owner of the one nonzero matrix (numcon: the objective), *nq their
 * number. */
int decide_kind(optprob *p, optprep *q, int *nq, int *qmat) {
  memman *mm = p->memman;
  const int m = p->numcon, n = p->numvar, nrow = q->rnumcon, nfree = q->numfreeobj;
  int32_t *list = nullptr, *iw = nullptr;
  double *rw = nullptr;
  const int64_t niw = (int64_t)nrow + m + n + std::max<int64_t>(4 * (int64_t)n, m);
  if (!memman_alloc0(mm, &list, m) || !memman_alloc0(mm, &iw, niw) ||
      !memman_alloc0(mm, &rw, n)) {
    memman_freep(mm, &list);
    memman_freep(mm, &iw);
    return 1;
  }
  int32_t *sortiw = iw + nrow + m + n, *sortcw = sortiw + 3 * (int64_t)n;
  int r = 0, nnl = 0;
  bool objnl = false;
  q->probtype = OPT_PT_LP;
  *nq = 0;
  *qmat = m + 1;
  if (p->nlstruct) {
    int nz = 0;
    r = p->nlstruct(p->nlhandle, &nz, nullptr, m, nullptr, nullptr, nullptr, 0, 0, nullptr, 0,
                    nullptr, nullptr, nullptr);
    if (!r && nz > 0) {
      objnl = true;
      q->probtype = OPT_PT_LCCP;
    }
    for (int t = 0; t < nrow + nfree && !r; ++t) {
      const int i = q->iold[t];
      int isnl = 0;
      r = p->nlstruct(p->nlhandle, nullptr, nullptr, i, &isnl, nullptr, nullptr, 0, 0, nullptr, 0,
                      nullptr, nullptr, nullptr);
      if (r || !isnl) continue;
      list[nnl++] = i;
      if (t < nrow)
        q->probtype = OPT_PT_GCCP;
      else if (q->probtype == OPT_PT_QCQP)
        q->probtype = OPT_PT_GCCP;
      else if (q->probtype < OPT_PT_LCCP)
        q->probtype = OPT_PT_LCCP;
    }
  }
  bool nonzero = false;
  if (!r && p->qoend > p->qobeg) {
    /* The problem record's end of the objective's range is its own copy:
     * the task keeps its end, so the slots that merging frees become zero
     * diagonal triples instead of stale ones. */
    const int32_t end = p->qoend;
    if (!normalize_and_test(p, p->qobeg, &p->qoend, 1, !objnl, sortiw, sortcw, rw, &nonzero))
      r = 18;
    for (int k = p->qoend; k < end; ++k) {
      p->qsubi[k] = p->qsubj[k] = p->qsubj[p->qobeg];
      p->qval[k] = 0.0;
    }
    p->qoend = end;
    if (nonzero) {
      *nq = 1;
      *qmat = m;
      q->probtype = std::max<int32_t>(q->probtype, OPT_PT_QP);
    }
  }
  if (!r && p->qcbeg) {
    for (int t = 0; t < nrow && !r; ++t) {
      const int i = q->iold[t];
      if (p->qcend[i] <= p->qcbeg[i]) continue;
      if (!normalize_and_test(p, p->qcbeg[i], &p->qcend[i], sign_of_row(p->bkc[i]), true, sortiw,
                              sortcw, rw, &nonzero)) {
        r = 18;
      } else if (nonzero) {
        *nq += 1;
        q->probtype = q->probtype == OPT_PT_LCCP ? OPT_PT_GCCP
                                                 : std::max<int32_t>(q->probtype, OPT_PT_QCQP);
      }
    }
    for (int t = nrow; t < nrow + nfree && !r; ++t) {
      const int i = q->iold[t];
      if (p->qcend[i] <= p->qcbeg[i]) continue;
      if (!normalize_and_test(p, p->qcbeg[i], &p->qcend[i], p->cc[i] < 0.0 ? -1 : 1, true, sortiw,
                              sortcw, rw, &nonzero)) {
        r = 18;
      } else if (nonzero) {
        /* the term weighted by cc_i is part of the objective */
        *nq += 1;
        *qmat = i;
        q->probtype = std::max<int32_t>(q->probtype, OPT_PT_QP);
      }
    }
  }
  if (nnl > 0) {
    q->numnlcon = nnl;
    q->nlcon = list;
  } else {
    memman_freep(mm, &list);
  }
  if (*nq > 1 && q->probtype < OPT_PT_QCQP) q->probtype = OPT_PT_QCQP;
  memman_freep(mm, &iw);
  memman_freep(mm, &rw);
  return r;
}

/* Kind 2: the shifts enter c and cfix, the matrix goes into the prepared
 * numbering (fixed variables dropped), weighted and with the signs of the
 * reflected columns. */
int setup_qp(optprob *p, optprep *q, int nq, int qmat) {
  memman *mm = p->memman;
  const int m = p->numcon, n = p->numvar;
  if (nq > 1) OPTDAT_FATAL(q->errhdl, PROC, "Unexpected multiple Qs");
  double *qd = nullptr;
  int32_t *flag = nullptr;
  if (!memman_alloc0(mm, &qd, n) || !memman_alloc0(mm, &flag, q->nstruct)) {
    memman_freep(mm, &qd);
    return 1;
  }
  const double *d = q->xuser;
  symmat_mulvec(n, 1.0, p->qobeg, p->qoend, p->qsubi, p->qsubj, p->qval, d, 1.0, qd);
  if (p->qcbeg)
    for (int t = q->rnumcon; t < q->rnumcon + q->numfreeobj; ++t) {
      const int i = q->iold[t];
      symmat_mulvec(n, p->cc[i], p->qcbeg[i], p->qcend[i], p->qsubi, p->qsubj, p->qval, d, 1.0,
                    qd);
    }
  for (int j = 0; j < n; ++j)
    if (q->jnew[j] < q->nstruct) q->c[q->jnew[j]] += qd[j];
  q->cfix += 0.5 * rvec_dot(n, qd, d);

  const bool objective = qmat == m;
  const int begin = objective ? p->qobeg : p->qcbeg[qmat];
  int32_t *end = objective ? &p->qoend : &p->qcend[qmat];
  const double weight = objective ? 1.0 : p->cc[qmat];
  q->qowner = qmat;
  q->qorgend = *end;
  int newend = *end;
  symmat_mapdrop(begin, *end, &newend, p->qsubi, p->qsubj, p->qval, q->nstruct, q->jnew);
  *end = newend;
  q->qbeg = begin;
  q->qend = newend;
  if (weight != 1.0)
    for (int k = begin; k < newend; ++k) p->qval[k] *= weight;
  if (newend == begin) q->probtype = OPT_PT_LP;
  if (q->numupshift > 0 && newend > begin) {
    for (int s = q->numlowshift; s < q->numlowshift + q->numupshift; ++s)
      flag[q->jnew[q->shiftsub[s]]] = 1;
    for (int k = begin; k < newend; ++k)
      if (flag[p->qsubi[k]] != flag[p->qsubj[k]]) p->qval[k] = -p->qval[k];
  }
  memman_freep(mm, &qd);
  memman_freep(mm, &flag);
  return 0;
}

/* One list of distinct variables: the host's gradient pattern (when
 * given), then the variables of the triples in [qb, qe).  Marks in mark[]
 * (numvar, zero on entry and on return).  *kept counts the variables of
 * the union with a prepared column; quad receives the variables of the
 * triples (problem numbering), *nquad their number; pat (when given)
 * receives the prepared columns of the union, host part first. */
void union_list(const optprob *p, const optprep *q, const int32_t *host, int nhost, int qb,
                int qe, int32_t *markA, int32_t *markB, int *kept, int32_t *quad, int *nquad,
                int32_t *pat) {
  int cnt = 0, nq = 0;
  for (int t = 0; t < nhost; ++t) {
    const int u = host[t];
    if (u < 0 || u >= p->numvar) OPTDAT_FATAL(q->errhdl, PROC, "Index error");
    if (markA[u]) continue;
    markA[u] = 1;
    if (q->jnew[u] < q->nstruct) {
      if (pat) pat[cnt] = q->jnew[u];
      ++cnt;
    }
  }
  for (int k = qb; k < qe; ++k)
    for (int u : {p->qsubi[k], p->qsubj[k]}) {
      if (!markB[u]) {
        markB[u] = 1;
        if (quad) quad[nq] = u;
        ++nq;
      }
      if (markA[u]) continue;
      markA[u] = 1;
      if (q->jnew[u] < q->nstruct) {
        if (pat) pat[cnt] = q->jnew[u];
        ++cnt;
      }
    }
  for (int t = 0; t < nhost; ++t) markA[host[t]] = 0;
  for (int k = qb; k < qe; ++k) {
    markA[p->qsubi[k]] = markA[p->qsubj[k]] = 0;
    markB[p->qsubi[k]] = markB[p->qsubj[k]] = 0;
  }
  *kept = cnt;
  *nquad = nq;
}

/* Kinds 3-5: Jacobian storage, variable lists of the quadratic terms,
 * scale vectors, Hessian pattern. */
int setup_nlp(optprob *p, optprep *q) {
  memman *mm = p->memman;
  errhdl *eh = q->errhdl;
  const int m = p->numcon, n = p->numvar, nrow = q->rnumcon, nfree = q->numfreeobj;
  const int nlists = nrow + nfree, nstruct = q->nstruct, rnumvar = q->rnumvar;
  int r = 0;

  int32_t *rowptr = nullptr, *hcnt = nullptr, *pcnt = nullptr, *work = nullptr;
  int32_t *buf = nullptr;
  auto release = [&]() {
    if (buf != work) memman_freep(mm, &buf);
    memman_freep(mm, &rowptr);
    memman_freep(mm, &hcnt);
    memman_freep(mm, &pcnt);
    memman_freep(mm, &work);
  };
  bool ok = memman_alloc0(mm, &q->qvptr, (int64_t)nlists + 2);
  ok = ok && memman_alloc0(mm, &q->nlgbeg, q->numnlcon) && memman_alloc0(mm, &q->nlgend, q->numnlcon);
  ok = ok && memman_alloc0(mm, &rowptr, (int64_t)nlists + 1) && memman_alloc0(mm, &hcnt, nlists);
  ok = ok && memman_alloc0(mm, &pcnt, nrow) && memman_alloc0(mm, &work, 3 * (int64_t)n);
  if (!ok) {
    release();
    return 1;
  }
  int32_t *markA = work + n, *markB = work + 2 * (int64_t)n;
  buf = work;
  int64_t bufsize = n;
  auto range = [&](int i, int *qb, int *qe) {
    *qb = p->qcbeg ? p->qcbeg[i] : 0;
    *qe = p->qcbeg ? p->qcend[i] : 0;
  };
  /* the host's gradient pattern of constraint i into buf; its count first,
   * so that the list always has room */
  auto host_pattern = [&](int i, int *h) -> int {
    *h = 0;
    if (q->numnlcon == 0) return 0;
    int rr = p->nlstruct(p->nlhandle, nullptr, nullptr, i, nullptr, h, nullptr, 0, 0, nullptr, 0,
                         nullptr, nullptr, nullptr);
    if (rr || *h <= 0) return rr;
    if (*h > bufsize) {
      if (buf != work) memman_freep(mm, &buf);
      buf = memman_allocn<int32_t>(mm, (size_t)*h);
      bufsize = buf ? *h : 0;
      if (!buf) {
        buf = work;
        bufsize = n;
        return 1;
      }
    }
    const int want = *h;
    rr = p->nlstruct(p->nlhandle, nullptr, nullptr, i, nullptr, h, buf, 0, 0, nullptr, 0, nullptr,
                     nullptr, nullptr);
    if (!rr && *h != want) OPTDAT_FATAL(eh, PROC, "Expected nz=%d  produced=%d k=%d", want, *h, i);
    return rr;
  };

  /* sizes */
  int64_t nqv = 0, total = 0;
  for (int t = 0; t < nlists && !r; ++t) {
    const int i = q->iold[t];
    int h = 0, kept = 0, nq = 0, qb, qe;
    r = host_pattern(i, &h);
    if (r) break;
    range(i, &qb, &qe);
    union_list(p, q, buf, h, qb, qe, markA, markB, &kept, nullptr, &nq, nullptr);
    hcnt[t] = h;
    const int cap = t < nrow ? std::max(h, kept) : h;
    if (t < nrow) pcnt[t] = kept;
    rowptr[t + 1] = rowptr[t] + cap;
    total += cap;
    nqv += nq;
  }
  int nqobj = 0;
  if (!r) {
    int kept = 0;
    union_list(p, q, nullptr, 0, p->qobeg, p->qoend, markA, markB, &kept, nullptr, &nqobj, nullptr);
    nqv += nqobj;
  }
  if (!r && (total > INT32_MAX || nqv > INT32_MAX)) r = 1;
  if (r) {
    release();
    return r;
  }
  for (int s = 0; s < q->numnlcon; ++s) {
    const int t = q->inew[q->nlcon[s]];
    if (t >= nlists) OPTDAT_FATAL(eh, PROC, "%s", "");
    q->nlgbeg[s] = rowptr[t];
    q->nlgend[s] = rowptr[t] + hcnt[t];
  }
  ok = memman_alloc0(mm, &q->jacsub, total) && memman_alloc0(mm, &q->jacval, total);
  ok = ok && memman_alloc0(mm, &q->qvsub, nqv);
  ok = ok && (q->numnlcon == 0 || memman_alloc0(mm, &q->nlpos, nrow));
  if (ok) q->jac = spmat_make(mm, eh, nrow, rnumvar);
  if (!ok || !q->jac) {
    release();
    return 1;
  }
  spmat_ealloc(q->jac, nrow, rnumvar, 0, 0, (int)total, rowptr, rowptr + 1, q->jacsub, q->jacval);
  if (q->nlpos) {
    for (int k = 0; k < nrow; ++k) q->nlpos[k] = q->numnlcon;
    for (int s = 0; s < q->numnlcon; ++s)
      if (q->inew[q->nlcon[s]] < nrow) q->nlpos[q->inew[q->nlcon[s]]] = s;
  }

  /* patterns and quadratic-variable lists */
  int qpos = 0;
  for (int t = 0; t < nlists && !r; ++t) {
    const int i = q->iold[t];
    int h = 0, kept = 0, nq = 0, qb, qe;
    r = host_pattern(i, &h);
    if (r) break;
    range(i, &qb, &qe);
    q->qvptr[t] = qpos;
    if (t < nrow) {
      if (h != hcnt[t] || h > rowptr[t + 1] - rowptr[t])
        OPTDAT_FATAL(eh, PROC, "Expected nz=%d  produced=%d k=%d", hcnt[t], h, t);
      int32_t *pat = q->jacsub + rowptr[t];
      /* the union fits the row's room: it holds max(h, kept) slots */
      union_list(p, q, buf, h, qb, qe, markA, markB, &kept, q->qvsub + qpos, &nq, pat);
      if (kept != pcnt[t]) OPTDAT_FATAL(eh, PROC, "Expected nz=%d  produced=%d k=%d", pcnt[t], kept, t);
      /* ascending, so that every evaluation rebuilds the same pattern */
      ivec_sort(kept, pat);
      spmat_cutvec(q->jac, t, kept);
    } else {
      union_list(p, q, nullptr, 0, qb, qe, markA, markB, &kept, q->qvsub + qpos, &nq, nullptr);
    }
    qpos += nq;
  }
  if (r) {
    release();
    return r;
  }
  q->qvptr[nlists] = qpos;
  {
    int kept = 0, nq = 0;
    union_list(p, q, nullptr, 0, p->qobeg, p->qoend, markA, markB, &kept, q->qvsub + qpos, &nq,
               nullptr);
    qpos += nq;
  }
  q->qvptr[nlists + 1] = qpos;
  release();
  if (rnumvar < 1) return 0;

  /* scales: unit, with the reflected columns negated */
  ok = memman_alloc0(mm, &q->objscale, 1) && memman_alloc0(mm, &q->colscale, nstruct);
  ok = ok && memman_alloc0(mm, &q->rowscale, nrow);
  if (!ok) return 1;
  q->objscale[0] = 1.0;
  rvec_fill(nstruct, 1.0, q->colscale);
  rvec_fill(nrow, 1.0, q->rowscale);
  for (int s = q->numlowshift; s < q->numlowshift + q->numupshift; ++s)
    q->colscale[q->jnew[q->shiftsub[s]]] = -1.0;

  /* Hessian pattern: the quadratic part, then the host's */
  int32_t *diag = nullptr, *sortw = nullptr, *I = nullptr, *J = nullptr;
  auto release2 = [&]() {
    memman_freep(mm, &diag);
    memman_freep(mm, &sortw);
    memman_freep(mm, &I);
    memman_freep(mm, &J);
  };
  if (!memman_alloc0(mm, &diag, rnumvar) || !memman_alloc0(mm, &sortw, 4 * (int64_t)nstruct)) {
    release2();
    return 1;
  }
  int32_t *siw = sortw, *scw = sortw + 3 * (int64_t)nstruct;
  int H = 0;
  if (p->nlstruct) {
    r = p->nlstruct(p->nlhandle, nullptr, nullptr, m, nullptr, nullptr, nullptr, 1, q->numnlcon,
                    q->nlcon, 0, &H, nullptr, nullptr);
    if (r) {
      release2();
      return r;
    }
  }
  int64_t b = 5 * (int64_t)n;
  int cnt = 0, fq = 0;
  for (;;) {
    if (b + H > INT32_MAX) {
      release2();
      return 1;
    }
    if (!memman_alloc0(mm, &I, b + H) || !memman_alloc0(mm, &J, b + H)) {
      release2();
      return 1;
    }
    cnt = 0;
    if (opt_hsparsity(p, nrow, nfree, q->iold, nstruct, q->jnew, diag, (int)b, &cnt, I, J, siw,
                      scw) == 0)
      break;
    memman_freep(mm, &I);
    memman_freep(mm, &J);
    b = 2 * (5 * (int64_t)n + 2 * b);
  }
  fq = cnt;
  r = opt_addnlhessp(p, q, diag, (int)(b + H), &cnt, I, J, siw, scw);
  if (r) {
    release2();
    return r;
  }
  int D = 0;
  for (int j = 0; j < rnumvar; ++j) D += diag[j] != 0;
  const int F = cnt, mult = fq > 0 ? 2 : 1;
  /* The pattern (F + D entries) stays in front; behind it each
   * evaluation collects the host's raw Hessian (H entries) and the
   * quadratic terms, normalized whenever full (room for 2F then). */
  const int64_t hmax = (int64_t)F + D + std::max<int64_t>(H, (int64_t)mult * F);
  memman_freep(mm, &I);
  memman_freep(mm, &J);
  if (hmax > INT32_MAX) {
    release2();
    return 1;
  }
  q->diagnz = D;
  q->hmaxnz = (int)hmax;
  ok = memman_alloc0(mm, &q->diagsub, D) && memman_alloc0(mm, &q->hsubi, hmax);
  ok = ok && memman_alloc0(mm, &q->hsubj, hmax) && memman_alloc0(mm, &q->hval, hmax);
  if (!ok) {
    release2();
    return 1;
  }
  ivec_zero(rnumvar, diag);
  int hnz = 0;
  if (opt_hsparsity(p, nrow, nfree, q->iold, nstruct, q->jnew, diag, q->hmaxnz, &hnz, q->hsubi,
                    q->hsubj, siw, scw))
    OPTDAT_FATAL(eh, PROC, "Out of Hessian space");
  r = opt_addnlhessp(p, q, diag, q->hmaxnz, &hnz, q->hsubi, q->hsubj, siw, scw);
  if (r) {
    release2();
    return r;
  }
  int nd = 0;
  for (int j = 0; j < rnumvar; ++j)
    if (diag[j] && nd < q->diagnz) q->diagsub[nd++] = j;
  int flagged = 0;
  for (int j = 0; j < rnumvar; ++j) flagged += diag[j] != 0;
  if (flagged != q->diagnz || q->diagnz + hnz > q->hmaxnz)
    OPTDAT_FATAL(eh, PROC, "Hessian space diagnz=%d diagnz=%d hnz=%d  hmaxnz=%d\n", flagged,
                 q->diagnz, hnz, q->hmaxnz);
  for (int s = 0; s < q->diagnz; ++s) {
    q->hsubi[hnz + s] = q->diagsub[s];
    q->hsubj[hnz + s] = q->diagsub[s];
  }
  q->hnz = hnz + q->diagnz;
  release2();
  return memman_alloc0(mm, &q->slackof, nrow) ? 0 : 1;
}

}  // namespace

int opt_nlpsetup(optprob *p, optprep *q, optitrsol *itr) {
  (void)itr;
  int nq = 0, qmat = p->numcon + 1;
  int r = decide_kind(p, q, &nq, &qmat);
  if (r) return r;
  if (q->probtype == OPT_PT_QP) return setup_qp(p, q, nq, qmat);
  if (q->probtype < OPT_PT_QCQP) return 0;

  q->nlhandle = p->nlhandle;
  q->nlvalue = p->nlvalue;
  q->qobeg = p->qobeg;
  q->qoend = p->qoend;
  q->qcbeg = p->qcbeg;
  q->qcend = p->qcend;
  q->qsubi = p->qsubi;
  q->qsubj = p->qsubj;
  q->qval = p->qval;
  r = setup_nlp(p, q);
  if (r) return r;
  const int64_t iwork = 5 * (int64_t)q->rnumvar + 2 * (int64_t)p->numvar;
  const int64_t rwork = (int64_t)q->rnumvar + p->numcon + p->numvar +
                        std::max<int64_t>(p->numvar, q->rnumvar);
  if (iwork > INT32_MAX || rwork > INT32_MAX) return 1;
  q->nleval.handle = q;
  q->nleval.putxy = opt_putxy;
  q->nleval.eval = opt_eval;
  q->nleval.evala = opt_evala;
  q->nleval.maxiwork = (int32_t)iwork;
  q->nleval.maxrwork = (int32_t)rwork;
  return 0;
}
